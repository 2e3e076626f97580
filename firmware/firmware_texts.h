#pragma once
#include <string_view>

namespace terval::firmware_text {

// Log line for a record that fails its format or checksum test.
inline constexpr std::string_view kBadRecord = "Ошибка формата или КС";

// Status line (Label3) after the load action.
inline constexpr std::string_view kLoaded452 = "Загружен Файл Terv_452_V26";
inline constexpr std::string_view kLoaded4620 = "Загружен Файл Terv_4620_V27";
inline constexpr std::string_view kLoadFailed = "Ошибка загрузки";
// Instead of the two above when the build carries a demo image: the product's
// names would claim firmware that is not there.
inline constexpr std::string_view kLoadedDemo452 =
    "Загружена ДЕМОНСТРАЦИОННАЯ прошивка для PIC18F452 - не для модулей заказчика";
inline constexpr std::string_view kLoadedDemo4620 =
    "Загружена ДЕМОНСТРАЦИОННАЯ прошивка для PIC18F4620 - не для модулей заказчика";

// The status line after a successful load of the image for the chip.
constexpr std::string_view LoadedStatus(bool is4620, bool demo) {
  if (demo) return is4620 ? kLoadedDemo4620 : kLoadedDemo452;
  return is4620 ? kLoaded4620 : kLoaded452;
}

// Input/output failures travel as exceptions; the window shows the text.
inline constexpr std::string_view kCannotOpen = "Не удалось открыть файл";
inline constexpr std::string_view kCannotRead = "Не удалось прочитать файл";
inline constexpr std::string_view kTooLarge = "файл слишком велик для прошивки";

}  // namespace terval::firmware_text
