#pragma once
#include <string_view>

// What the updater says about the memory map picture, the module log and
// the station. These are texts of its own, added beside the product's.
namespace terval::technician_text {

// Compare summary after the per-word lines: count, then the runs of
// differing words as byte addresses.
inline constexpr const char* kDifferenceSummaryFormat = "Различающихся слов: %u. Адреса: %s";
inline constexpr const char* kMoreRangesFormat = ", ещё областей: %u";
// One run: first and last byte; a single word only its address.
inline constexpr const char* kRangeFormat = "%04xh-%04xh";
inline constexpr const char* kSingleWordFormat = "%04xh";

// Hover text of a map cell: the range, then what it holds; the same words
// make the map's legend.
inline constexpr std::string_view kCellBlank = "пусто (FFh)";
inline constexpr std::string_view kCellData = "данные";
inline constexpr std::string_view kCellDiffers = "отличается от образа";
// After kCellDiffers: first differing word's byte address, image word, chip word
inline constexpr const char* kFirstDifferenceFormat = ", первое различие %04xh: Эт.%04x Рез.%04x";

// Module log.
// path, reason
inline constexpr const char* kModuleLogFailedFormat = "Запись в журнал модулей не удалась (%s): %s";

// Detection when the station names its USB programmer by serial number.
inline constexpr const char* kNamedProgrammerMissingFormat = "Программатор с серийным номером %s не найден.";

}  // namespace terval::technician_text
