#pragma once
#include <string_view>

namespace terval::port_text {

// Detection's log lines about the parallel-port programmer.
inline constexpr std::string_view kLptOpened = "Программатор QuelmLpt успешно открыт!";
inline constexpr std::string_view kLptNotConnected = "Программатор QuelmLpt к LPT не подключен.";

// Said once on standard error when the parallel port at a base address
// cannot be used. printf formats; %#x is the base, %s the device or reason.
inline constexpr std::string_view kNoSuchPort =
    "terval-update: no parallel port at %#x: no %s/parport* has that base address "
    "(is the parport_pc module loaded?)\n";
inline constexpr std::string_view kNoSuchPortNoIoperm =
    "terval-update: no parallel port at %#x: no %s/parport* has that base address "
    "(is the parport_pc module loaded?), and direct port access was refused\n";
inline constexpr std::string_view kNoDeviceNode =
    "terval-update: the parallel port at %#x is %s, which does not exist: "
    "load the ppdev module (modprobe ppdev)\n";
inline constexpr std::string_view kNoPermission =
    "terval-update: no permission to open %s (parallel port at %#x): "
    "add the user to group lp and log in again\n";
inline constexpr std::string_view kCannotOpen = "terval-update: cannot open %s (parallel port at %#x): %s\n";
inline constexpr std::string_view kCannotClaim = "terval-update: cannot claim %s (parallel port at %#x): %s\n";
// %#x the base, %s the device.
inline constexpr std::string_view kPortBusy =
    "terval-update: параллельный порт %#x (%s) занят другой запущенной программой обновления; "
    "этот экземпляр работает без программатора QuelmLpt\n";

}  // namespace terval::port_text
