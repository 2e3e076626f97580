#pragma once
#include <string_view>

// Status field of the configuration window after a configuration or
// protection write; the automatic programming copies it into the log.
namespace terval::config_status_text {

inline constexpr std::string_view kConfigOk = "Конфигурация OK";
inline constexpr std::string_view kConfigFailed = "Ошибка записи конфигурации";
inline constexpr std::string_view kProtectOk = "Защита OK";
inline constexpr std::string_view kProtectFailed = "Ошибка записи битов защиты";

}  // namespace terval::config_status_text
