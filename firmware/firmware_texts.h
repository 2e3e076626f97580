#pragma once
#include <string_view>

namespace terval::firmware_text {

// Log line for a record that fails its format or checksum test.
inline constexpr std::string_view kBadRecord = "Ошибка формата или КС";

// Status line (Label3) after the load action.
inline constexpr std::string_view kLoaded452 = "Загружен Файл Terv_452_V26";
inline constexpr std::string_view kLoaded4620 = "Загружен Файл Terv_4620_V27";
inline constexpr std::string_view kLoadFailed = "Ошибка загрузки";

// Input/output failures travel as exceptions; the window shows the text.
inline constexpr std::string_view kCannotOpen = "Не удалось открыть файл";
inline constexpr std::string_view kCannotRead = "Не удалось прочитать файл";
inline constexpr std::string_view kTooLarge = "файл слишком велик для прошивки";

}  // namespace terval::firmware_text
