#include "hardware/libftdi_d2xx.h"

#include <gtest/gtest.h>

#include "hardware/res_timer.h"

namespace terval {
namespace {

// With no simulated bus set up, the libusb calls under libftdi see no devices
// at all: the binding must answer the way the USB transport expects of an
// empty bus. (libftdi_sim_bus_test.cpp runs it against devices.)
TEST(LibFtdiD2xxTest, WithoutTheDeviceListingWorksAndOpeningFails) {
  LibFtdiD2xx ftdi;
  std::uint32_t count = 12345;
  EXPECT_EQ(ftdi.ListDevicesCount(&count), FT_OK);
  EXPECT_LT(count, 12345u);
  char description[kFtDescriptionSize] = "x";
  EXPECT_EQ(ftdi.ListDescription(count, description), FT_DEVICE_NOT_FOUND);
  EXPECT_STREQ(description, "");
  EXPECT_EQ(ftdi.OpenByDescription("QuelmUsb no such device"), FT_DEVICE_NOT_FOUND);
  EXPECT_FALSE(ftdi.IsOpen());
  char serial[kFtSerialSize] = "x";
  EXPECT_EQ(ftdi.ListSerialNumber(count, serial), FT_DEVICE_NOT_FOUND);
  EXPECT_STREQ(serial, "");
  EXPECT_EQ(ftdi.OpenBySerialNumber("no such serial"), FT_DEVICE_NOT_FOUND);
  EXPECT_FALSE(ftdi.IsOpen());
}

TEST(LibFtdiD2xxTest, DeviceCallsBeforeAnOpenAnswerInvalidHandle) {
  LibFtdiD2xx ftdi;
  std::uint32_t n = 7;
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(ftdi.GetQueueStatus(&n), FT_INVALID_HANDLE);
  EXPECT_EQ(ftdi.Write(bytes, 4, &n), FT_INVALID_HANDLE);
  EXPECT_EQ(n, 0u);
  n = 7;
  EXPECT_EQ(ftdi.Read(bytes, 4, &n), FT_INVALID_HANDLE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ftdi.SetBitMode(0xF7, FT_BITMODE_SYNC_BITBANG), FT_INVALID_HANDLE);
  EXPECT_EQ(ftdi.SetLatencyTimer(1), FT_INVALID_HANDLE);
  EXPECT_EQ(ftdi.SetTimeouts(5000, 5000), FT_INVALID_HANDLE);
  EXPECT_EQ(ftdi.SetBaudRate(153600), FT_INVALID_HANDLE);
  EXPECT_EQ(ftdi.Purge(FT_PURGE_RX), FT_INVALID_HANDLE);
}

TEST(ResTimerTest, TicksNeverGoBackwards) {
  TRes_timer timer;
  std::uint32_t last = timer.Milliseconds();
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t now = timer.Milliseconds();
    EXPECT_LT(now - last, 0x80000000u);
    last = now;
  }
}

}  // namespace
}  // namespace terval
