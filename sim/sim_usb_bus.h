#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/ft232r_model.h"
#include "sim/virtual_clock.h"

namespace terval::sim {

class Pic18Target;

// What the operating system says when a program opens a device.
struct UsbAccess {
  bool permitted = true;  // the udev rule gives the user the device
  bool busy = false;      // another program holds its interface
};

struct SimUsbCounters {
  std::uint64_t bulk_calls = 0;        // libusb_bulk_transfer
  std::uint64_t control_calls = 0;     // libusb_control_transfer and string reads
  std::uint64_t submitted = 0;         // libusb_submit_transfer
  std::uint64_t event_calls = 0;       // libusb_handle_events_timeout[_completed]
};

// A full-speed USB bus with FT232R devices on it, under the real libftdi:
// this library carries the project's own implementation of the libusb calls
// libftdi makes (and the few the FTDI back-end makes itself), so libftdi and
// the back-end run unchanged against simulated devices, in virtual time.
// Linked into the tests and benchmarks only; the program uses the system's
// libusb. One bus at a time: while it exists, every libusb context a
// program creates sees its devices; with none, a context sees an empty bus.
class SimUsbBus {
 public:
  explicit SimUsbBus(VirtualClock& clock);
  ~SimUsbBus();
  SimUsbBus(const SimUsbBus&) = delete;
  SimUsbBus& operator=(const SimUsbBus&) = delete;

  // A device on the next port. An FT232R unless the identity says another
  // maker; wired to the module when target is given.
  Ft232rModel& Plug(const Ft232rIdentity& identity, Pic18Target* target = nullptr, UsbAccess access = {});
  // The device leaves the bus: open handles and queued transfers fail.
  void Unplug(Ft232rModel& device);

  VirtualClock& clock() { return clock_; }
  const SimUsbCounters& counters() const { return counters_; }
  SimUsbCounters& mutable_counters() { return counters_; }

  static SimUsbBus* Installed();

  struct Device;
  const std::vector<std::shared_ptr<Device>>& devices() const { return devices_; }

 private:
  VirtualClock& clock_;
  std::vector<std::shared_ptr<Device>> devices_;
  std::uint8_t next_address_ = 2;
  SimUsbCounters counters_;
};

// One device on the bus, as the libusb calls see it.
struct SimUsbBus::Device {
  Device(VirtualClock& clock, const Ft232rIdentity& identity, Pic18Target* target, UsbAccess access,
         std::uint8_t address)
      : model(clock, target, identity), access(access), address(address) {
    model.SetWired(target != nullptr);
  }
  Ft232rModel model;
  UsbAccess access;
  std::uint8_t address;
  bool kernel_driver = true;  // ftdi_sio binds every FTDI device it sees
  int claims = 0;
};

}  // namespace terval::sim
