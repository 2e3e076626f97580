#pragma once
#include <string>
#include <string_view>

namespace terval::settings_texts {

// Raised when the settings file cannot be rewritten; %s is the file's path.
inline constexpr std::string_view kUnableToWrite = "Unable to write to %s";
// Parameters window: Enter or close with an empty port address.
inline constexpr std::string_view kNoPortAddress = "Не введен Адрес порта.";

inline std::string UnableToWrite(std::string_view path) {
  std::string text(kUnableToWrite);
  text.replace(text.find("%s"), 2, path);
  return text;
}

}  // namespace terval::settings_texts
