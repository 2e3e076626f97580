#include "sim/sim_usb_bus.h"

#include <libusb.h>
#include <sys/time.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "sim/pic18_target.h"

// The opaque libusb objects, as this bus keeps them. A program sees only
// pointers to them.
struct libusb_context {
  std::vector<struct SimXfer*> inflight;
};

struct libusb_device {
  int refs = 1;
  libusb_context* context = nullptr;
  std::shared_ptr<terval::sim::SimUsbBus::Device> device;
};

struct libusb_device_handle {
  libusb_device* device = nullptr;
  libusb_context* context = nullptr;
  bool claimed = false;
};

// The bus's bookkeeping of a transfer. It sits in the same allocation just
// in front of the libusb_transfer the program sees, whose isochronous packet
// descriptors follow it.
struct SimXfer {
  terval::sim::UsbTransfer link;
  libusb_context* context = nullptr;
  std::shared_ptr<terval::sim::SimUsbBus::Device> device;
  bool submitted = false;
};

namespace terval::sim {

namespace {

SimUsbBus* installed = nullptr;
libusb_context default_context;

constexpr std::uint64_t kNsPerMs = 1'000'000;
constexpr std::uint8_t kBulkIn = Ft232rModel::kEndpointIn;
constexpr std::uint8_t kBulkOut = Ft232rModel::kEndpointOut;
constexpr std::uint8_t kStandardIn = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint16_t kStringDescriptor = 0x0300;

libusb_context* Context(libusb_context* ctx) { return ctx != nullptr ? ctx : &default_context; }

constexpr std::size_t kXferHeader =
    (sizeof(SimXfer) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

SimXfer* From(libusb_transfer* t) { return reinterpret_cast<SimXfer*>(reinterpret_cast<char*>(t) - kXferHeader); }

libusb_transfer* Pub(SimXfer* x) { return reinterpret_cast<libusb_transfer*>(reinterpret_cast<char*>(x) + kXferHeader); }

int ErrorOf(UsbStatus status) {
  switch (status) {
    case UsbStatus::Completed: return LIBUSB_SUCCESS;
    case UsbStatus::TimedOut: return LIBUSB_ERROR_TIMEOUT;
    case UsbStatus::Stall: return LIBUSB_ERROR_PIPE;
    case UsbStatus::Error: return LIBUSB_ERROR_IO;
    case UsbStatus::NoDevice: return LIBUSB_ERROR_NO_DEVICE;
    case UsbStatus::Cancelled: return LIBUSB_ERROR_INTERRUPTED;
    case UsbStatus::Overflow: return LIBUSB_ERROR_OVERFLOW;
  }
  return LIBUSB_ERROR_OTHER;
}

libusb_transfer_status TransferStatusOf(UsbStatus status) {
  switch (status) {
    case UsbStatus::Completed: return LIBUSB_TRANSFER_COMPLETED;
    case UsbStatus::TimedOut: return LIBUSB_TRANSFER_TIMED_OUT;
    case UsbStatus::Stall: return LIBUSB_TRANSFER_STALL;
    case UsbStatus::Error: return LIBUSB_TRANSFER_ERROR;
    case UsbStatus::NoDevice: return LIBUSB_TRANSFER_NO_DEVICE;
    case UsbStatus::Cancelled: return LIBUSB_TRANSFER_CANCELLED;
    case UsbStatus::Overflow: return LIBUSB_TRANSFER_OVERFLOW;
  }
  return LIBUSB_TRANSFER_ERROR;
}

Ft232rModel* ModelOf(libusb_device_handle* h) {
  if (h == nullptr || h->device == nullptr) return nullptr;
  return &h->device->device->model;
}

void Count(std::uint64_t SimUsbCounters::*counter) {
  if (installed != nullptr) ++(installed->mutable_counters().*counter);
}

// Every configuration descriptor this bus hands out, in one allocation.
struct ConfigBlock {
  libusb_config_descriptor config;
  libusb_interface interface;
  libusb_interface_descriptor setting;
  libusb_endpoint_descriptor endpoints[2];
};

// Runs the callbacks of the context's transfers whose completion has
// reached the program. Returns how many ran.
int Deliver(libusb_context* ctx, std::uint64_t now) {
  std::vector<SimXfer*> done;
  for (SimXfer* x : ctx->inflight) {
    if (x->link.finished && x->link.visible_ns <= now) done.push_back(x);
  }
  std::sort(done.begin(), done.end(),
            [](const SimXfer* a, const SimXfer* b) { return a->link.visible_ns < b->link.visible_ns; });
  for (SimXfer* x : done) {
    ctx->inflight.erase(std::remove(ctx->inflight.begin(), ctx->inflight.end(), x), ctx->inflight.end());
    x->submitted = false;
    libusb_transfer* t = Pub(x);
    t->status = TransferStatusOf(x->link.status);
    t->actual_length = static_cast<int>(x->link.actual);
    const bool free_it = (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
    if (t->callback != nullptr) t->callback(t);
    if (free_it) libusb_free_transfer(t);
  }
  return static_cast<int>(done.size());
}

}  // namespace

SimUsbBus::SimUsbBus(VirtualClock& clock) : clock_(clock) {
  if (installed != nullptr) throw std::logic_error("one simulated USB bus at a time");
  installed = this;
}

SimUsbBus::~SimUsbBus() {
  for (const auto& d : devices_) d->model.Unplug();
  installed = nullptr;
}

SimUsbBus* SimUsbBus::Installed() { return installed; }

Ft232rModel& SimUsbBus::Plug(const Ft232rIdentity& identity, Pic18Target* target, UsbAccess access) {
  devices_.push_back(std::make_shared<Device>(clock_, identity, target, access, next_address_++));
  return devices_.back()->model;
}

void SimUsbBus::Unplug(Ft232rModel& device) {
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (&(*it)->model == &device) {
      device.Unplug();
      devices_.erase(it);
      return;
    }
  }
}

}  // namespace terval::sim

using terval::sim::Ft232rModel;
using terval::sim::SimUsbBus;
using terval::sim::UsbStatus;
using terval::sim::UsbTransfer;
namespace usb = terval::sim::usb;
namespace tsim = terval::sim;

extern "C" {

// --- contexts and device lists -----------------------------------------------------

int libusb_init(libusb_context** ctx) {
  if (ctx != nullptr) *ctx = new (std::nothrow) libusb_context;
  return (ctx == nullptr || *ctx != nullptr) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_MEM;
}

void libusb_exit(libusb_context* ctx) {
  libusb_context* c = tsim::Context(ctx);
  // Whatever a program left in flight goes with its context.
  for (SimXfer* x : c->inflight) {
    x->device->model.Abort(&x->link);
    x->submitted = false;
  }
  c->inflight.clear();
  if (ctx != nullptr) delete ctx;
}

ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
  if (list == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::vector<std::shared_ptr<SimUsbBus::Device>> present;
  if (SimUsbBus* bus = SimUsbBus::Installed()) {
    for (const auto& d : bus->devices()) {
      if (d->model.connected()) present.push_back(d);
    }
  }
  auto** out = static_cast<libusb_device**>(std::calloc(present.size() + 1, sizeof(libusb_device*)));
  if (out == nullptr) return LIBUSB_ERROR_NO_MEM;
  for (std::size_t i = 0; i < present.size(); ++i) out[i] = new libusb_device{1, ctx, present[i]};
  *list = out;
  return static_cast<ssize_t>(present.size());
}

void libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (list == nullptr) return;
  if (unref_devices != 0) {
    for (libusb_device** d = list; *d != nullptr; ++d) libusb_unref_device(*d);
  }
  std::free(list);
}

libusb_device* libusb_ref_device(libusb_device* dev) {
  ++dev->refs;
  return dev;
}

void libusb_unref_device(libusb_device* dev) {
  if (dev != nullptr && --dev->refs == 0) delete dev;
}

uint8_t libusb_get_bus_number(libusb_device* /*dev*/) { return 1; }

uint8_t libusb_get_device_address(libusb_device* dev) { return dev->device->address; }

int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
  const terval::sim::Ft232rIdentity& id = dev->device->model.identity();
  *desc = {};
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = 0x0200;
  desc->bMaxPacketSize0 = 8;
  desc->idVendor = id.vendor;
  desc->idProduct = id.product;
  desc->bcdDevice = id.bcd_device;
  desc->iManufacturer = 1;
  desc->iProduct = 2;
  desc->iSerialNumber = 3;
  desc->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

int libusb_get_config_descriptor(libusb_device* /*dev*/, uint8_t config_index, libusb_config_descriptor** config) {
  if (config_index != 0) return LIBUSB_ERROR_NOT_FOUND;
  auto* b = new (std::nothrow) tsim::ConfigBlock{};
  if (b == nullptr) return LIBUSB_ERROR_NO_MEM;
  for (int i = 0; i < 2; ++i) {
    libusb_endpoint_descriptor& e = b->endpoints[i];
    e.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    e.bDescriptorType = LIBUSB_DT_ENDPOINT;
    e.bEndpointAddress = i == 0 ? tsim::kBulkIn : tsim::kBulkOut;
    e.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    e.wMaxPacketSize = usb::kMaxPacket;
  }
  b->setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
  b->setting.bDescriptorType = LIBUSB_DT_INTERFACE;
  b->setting.bNumEndpoints = 2;
  b->setting.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
  b->setting.bInterfaceSubClass = 0xFF;
  b->setting.bInterfaceProtocol = 0xFF;
  b->setting.iInterface = 2;
  b->setting.endpoint = b->endpoints;
  b->interface.altsetting = &b->setting;
  b->interface.num_altsetting = 1;
  b->config.bLength = LIBUSB_DT_CONFIG_SIZE;
  b->config.bDescriptorType = LIBUSB_DT_CONFIG;
  b->config.wTotalLength = LIBUSB_DT_CONFIG_SIZE + LIBUSB_DT_INTERFACE_SIZE + 2 * LIBUSB_DT_ENDPOINT_SIZE;
  b->config.bNumInterfaces = 1;
  b->config.bConfigurationValue = 1;
  b->config.bmAttributes = 0xA0;  // bus powered, remote wake-up
  b->config.MaxPower = 45;        // 90 mA
  b->config.interface = &b->interface;
  *config = &b->config;
  return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
  delete reinterpret_cast<tsim::ConfigBlock*>(config);
}

// --- handles ------------------------------------------------------------------------

int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
  if (!dev->device->model.connected()) return LIBUSB_ERROR_NO_DEVICE;
  if (!dev->device->access.permitted) return LIBUSB_ERROR_ACCESS;
  *dev_handle = new libusb_device_handle{libusb_ref_device(dev), tsim::Context(dev->context), false};
  return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* dev_handle) {
  if (dev_handle == nullptr) return;
  if (dev_handle->claimed) --dev_handle->device->device->claims;
  libusb_unref_device(dev_handle->device);
  delete dev_handle;
}

int libusb_get_configuration(libusb_device_handle* dev, int* config) {
  if (!dev->device->device->model.connected()) return LIBUSB_ERROR_NO_DEVICE;
  *config = 1;
  return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
  if (!dev_handle->device->device->model.connected()) return LIBUSB_ERROR_NO_DEVICE;
  if (configuration != 1 && configuration != -1) return LIBUSB_ERROR_NOT_FOUND;
  return dev_handle->device->device->claims != 0 ? LIBUSB_ERROR_BUSY : LIBUSB_SUCCESS;
}

int libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) {
  SimUsbBus::Device& d = *dev_handle->device->device;
  if (!d.model.connected()) return LIBUSB_ERROR_NO_DEVICE;
  if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  if (!d.kernel_driver) return LIBUSB_ERROR_NOT_FOUND;
  d.kernel_driver = false;
  return LIBUSB_SUCCESS;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle* /*dev_handle*/, int /*enable*/) {
  return LIBUSB_SUCCESS;
}

int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
  SimUsbBus::Device& d = *dev_handle->device->device;
  if (!d.model.connected()) return LIBUSB_ERROR_NO_DEVICE;
  if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  if (dev_handle->claimed) return LIBUSB_SUCCESS;
  if (d.access.busy || d.claims != 0 || d.kernel_driver) return LIBUSB_ERROR_BUSY;
  dev_handle->claimed = true;
  ++d.claims;
  return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
  SimUsbBus::Device& d = *dev_handle->device->device;
  if (interface_number != 0 || !dev_handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
  dev_handle->claimed = false;
  --d.claims;
  return d.model.connected() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

// --- synchronous transfers ----------------------------------------------------------------

int libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                            uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                            unsigned int timeout) {
  Ft232rModel* m = tsim::ModelOf(dev_handle);
  if (m == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  tsim::Count(&tsim::SimUsbCounters::control_calls);
  UsbStatus status = UsbStatus::Completed;
  const int n = m->Control(request_type, bRequest, wValue, wIndex, data, wLength, timeout * tsim::kNsPerMs, &status);
  return status == UsbStatus::Completed ? n : tsim::ErrorOf(status);
}

int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data, int length,
                         int* actual_length, unsigned int timeout) {
  if (actual_length != nullptr) *actual_length = 0;
  Ft232rModel* m = tsim::ModelOf(dev_handle);
  if (m == nullptr || length < 0) return LIBUSB_ERROR_INVALID_PARAM;
  if (endpoint != tsim::kBulkIn && endpoint != tsim::kBulkOut) return LIBUSB_ERROR_NOT_FOUND;
  tsim::Count(&tsim::SimUsbCounters::bulk_calls);
  UsbTransfer t;
  t.kind = endpoint == tsim::kBulkIn ? UsbTransfer::Kind::BulkIn : UsbTransfer::Kind::BulkOut;
  t.data = data;
  t.length = static_cast<std::uint32_t>(length);
  t.timeout_ns = timeout * tsim::kNsPerMs;
  t.watched = true;
  if (!m->Submit(&t)) return LIBUSB_ERROR_NO_DEVICE;
  if (!m->WaitFor(&t, usb::kNever)) {
    // Without a time-out nothing would ever end it; a program would hang.
    m->Abort(&t);
    t.status = UsbStatus::TimedOut;
  }
  if (actual_length != nullptr) *actual_length = static_cast<int>(t.actual);
  return tsim::ErrorOf(t.status);
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index, unsigned char* data,
                                       int length) {
  Ft232rModel* m = tsim::ModelOf(dev_handle);
  if (m == nullptr || desc_index == 0 || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  tsim::Count(&tsim::SimUsbCounters::control_calls);
  unsigned char raw[255];
  UsbStatus status = UsbStatus::Completed;
  // The first language, then the string in it, as libusb asks for them.
  int n = m->Control(tsim::kStandardIn, tsim::kGetDescriptor, tsim::kStringDescriptor, 0, raw, sizeof raw, 1000 * tsim::kNsPerMs,
                     &status);
  if (n < 4) return status == UsbStatus::Completed ? LIBUSB_ERROR_IO : tsim::ErrorOf(status);
  const auto language = static_cast<std::uint16_t>(raw[2] | raw[3] << 8);
  n = m->Control(tsim::kStandardIn, tsim::kGetDescriptor, static_cast<std::uint16_t>(tsim::kStringDescriptor | desc_index),
                 language, raw, sizeof raw, 1000 * tsim::kNsPerMs, &status);
  if (n < 2) return status == UsbStatus::Completed ? LIBUSB_ERROR_IO : tsim::ErrorOf(status);
  if (raw[1] != LIBUSB_DT_STRING || raw[0] > n) return LIBUSB_ERROR_IO;
  int out = 0;
  for (int i = 2; i + 1 < raw[0] && out < length - 1; i += 2) {
    data[out++] = raw[i + 1] == 0 && raw[i] < 0x80 ? raw[i] : '?';
  }
  data[out] = 0;
  return out;
}

// --- asynchronous transfers ----------------------------------------------------------------

libusb_transfer* libusb_alloc_transfer(int iso_packets) {
  if (iso_packets < 0) return nullptr;
  const std::size_t size = tsim::kXferHeader + sizeof(libusb_transfer) +
                           static_cast<std::size_t>(iso_packets) * sizeof(libusb_iso_packet_descriptor);
  void* memory = std::calloc(1, size);
  if (memory == nullptr) return nullptr;
  auto* x = new (memory) SimXfer;
  libusb_transfer* t = tsim::Pub(x);
  t->num_iso_packets = iso_packets;
  return t;
}

void libusb_free_transfer(libusb_transfer* transfer) {
  if (transfer == nullptr) return;
  SimXfer* x = tsim::From(transfer);
  if (x->submitted) {
    // Freed while in flight: a bug in the program; the bus forgets it.
    x->device->model.Abort(&x->link);
    auto& inflight = x->context->inflight;
    inflight.erase(std::remove(inflight.begin(), inflight.end(), x), inflight.end());
  }
  if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0) std::free(transfer->buffer);
  x->~SimXfer();
  std::free(x);
}

int libusb_submit_transfer(libusb_transfer* transfer) {
  SimXfer* x = tsim::From(transfer);
  if (x->submitted) return LIBUSB_ERROR_BUSY;
  libusb_device_handle* h = transfer->dev_handle;
  Ft232rModel* m = tsim::ModelOf(h);
  if (m == nullptr || transfer->length < 0) return LIBUSB_ERROR_INVALID_PARAM;
  if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK) return LIBUSB_ERROR_NOT_SUPPORTED;
  if (transfer->endpoint != tsim::kBulkIn && transfer->endpoint != tsim::kBulkOut) return LIBUSB_ERROR_NOT_FOUND;
  tsim::Count(&tsim::SimUsbCounters::submitted);
  x->link = UsbTransfer{};
  x->link.kind = transfer->endpoint == tsim::kBulkIn ? UsbTransfer::Kind::BulkIn : UsbTransfer::Kind::BulkOut;
  x->link.data = transfer->buffer;
  x->link.length = static_cast<std::uint32_t>(transfer->length);
  x->link.timeout_ns = transfer->timeout * tsim::kNsPerMs;
  x->link.watched = true;
  if (!m->Submit(&x->link)) return LIBUSB_ERROR_NO_DEVICE;
  x->device = h->device->device;
  x->context = h->context;
  x->submitted = true;
  x->context->inflight.push_back(x);
  return LIBUSB_SUCCESS;
}

int libusb_cancel_transfer(libusb_transfer* transfer) {
  SimXfer* x = tsim::From(transfer);
  if (!x->submitted || x->link.finished) return LIBUSB_ERROR_NOT_FOUND;
  x->device->model.Cancel(&x->link);
  return LIBUSB_SUCCESS;
}

// --- events ----------------------------------------------------------------------------------

int libusb_handle_events_timeout_completed(libusb_context* ctx, timeval* tv, int* completed) {
  libusb_context* c = tsim::Context(ctx);
  tsim::Count(&tsim::SimUsbCounters::event_calls);
  SimUsbBus* bus = SimUsbBus::Installed();
  if (bus == nullptr) return tsim::Deliver(c, ~std::uint64_t{0}) >= 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_OTHER;
  terval::sim::VirtualClock& clock = bus->clock();
  std::uint64_t wait = tv != nullptr ? static_cast<std::uint64_t>(tv->tv_sec) * 1'000'000'000u +
                                           static_cast<std::uint64_t>(tv->tv_usec) * 1000u
                                     : 0;
  // A zero time-out polls without blocking; the poll itself costs a little.
  if (wait == 0) wait = usb::kNonBlockingPollNs;
  const std::uint64_t limit = clock.Now() + wait;
  for (;;) {
    if (completed != nullptr && *completed != 0) return LIBUSB_SUCCESS;
    if (tsim::Deliver(c, clock.Now()) != 0) return LIBUSB_SUCCESS;
    const std::uint64_t now = clock.Now();
    if (now >= limit) return LIBUSB_SUCCESS;
    std::uint64_t stop = limit;
    for (const SimXfer* x : c->inflight) {
      stop = std::min(stop, x->link.finished ? x->link.visible_ns : x->device->model.NextBusEvent());
    }
    clock.AdvanceTo(std::max(stop, now + 1));
  }
}

int libusb_handle_events_timeout(libusb_context* ctx, timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

}  // extern "C"
