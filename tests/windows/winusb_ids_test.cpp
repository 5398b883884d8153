// Which hardware ids the WinUSB backend takes for a device of the family
// when it looks through all USB devices: the vendor and product id must be
// whole (no longer product id), letter case does not matter, and any id of
// the multi-string may carry them. And the ids it reads from a device's
// first hardware id, which GetDeviceIds reports without opening it.
#include <string>

#include "transport/winusb/winusb_device_list.h"
#include "wine_check.h"

namespace {

// A REG_MULTI_SZ from its strings.
std::wstring multiString(std::initializer_list<const wchar_t*> ids) {
  std::wstring all;
  for (const wchar_t* id : ids) {
    all += id;
    all += L'\0';
  }
  all += L'\0';
  return all;
}

struct Case {
  std::wstring ids;
  bool family;
};

struct IdsCase {
  std::wstring ids;
  bool named;
  uint16_t vendor;
  uint16_t product;
};

}  // namespace

int main() {
  using tamrak::transport::winusb::namesFamilyDevice;
  const Case cases[] = {
      {multiString({L"USB\\VID_04B4&PID_1004&REV_0000", L"USB\\VID_04B4&PID_1004"}), true},
      {multiString({L"USB\\VID_04B4&PID_1004"}), true},
      {multiString({L"usb\\vid_04b4&pid_1004&rev_0100"}), true},
      {multiString({L"USB\\VID_04B4&PID_1004&MI_00"}), true},  // one function of a composite device
      {multiString({L"USB\\VID_1234&PID_0001", L"USB\\VID_04B4&PID_1004"}), true},
      {multiString({L"USB\\VID_04B4&PID_10041"}), false},
      {multiString({L"USB\\VID_04B4&PID_1005&REV_0000"}), false},
      {multiString({L"USB\\VID_04B5&PID_1004"}), false},
      {multiString({L"HID\\VID_04B4&PID_1004"}), false},
      {multiString({L"USB\\VID_04B4&PID_100"}), false},
      {multiString({}), false},
      {std::wstring(), false},
      {std::wstring(L"USB\\VID_04B4&PID_1004"), true},  // no terminating NULs at all
  };
  int n = 0;
  for (const Case& c : cases) {
    CHECK(namesFamilyDevice(c.ids) == c.family, "case %d: expected %s", n, c.family ? "family" : "foreign");
    ++n;
  }

  using tamrak::transport::winusb::idsFromHardwareIds;
  const IdsCase idsCases[] = {
      {multiString({L"USB\\VID_04B4&PID_1004&REV_0001", L"USB\\VID_04B4&PID_1004"}), true, 0x04B4, 0x1004},
      {multiString({L"usb\\vid_abcd&pid_ef01"}), true, 0xABCD, 0xEF01},
      {multiString({L"USB\\VID_04B4&PID_1004&MI_00"}), true, 0x04B4, 0x1004},
      {std::wstring(L"USB\\VID_1234&PID_5678"), true, 0x1234, 0x5678},  // no terminating NULs
      {multiString({L"USB\\VID_04B4&PID_10041"}), false, 0, 0},
      {multiString({L"USB\\VID_04B4&PID_100"}), false, 0, 0},
      {multiString({L"USB\\VID_04G4&PID_1004"}), false, 0, 0},
      {multiString({L"HID\\VID_04B4&PID_1004"}), false, 0, 0},
      {multiString({L"USB\\VID_04B4_PID_1004"}), false, 0, 0},
      {multiString({L"USB\\ROOT_HUB20", L"USB\\VID_04B4&PID_1004"}), false, 0, 0},  // the first id only
      {multiString({}), false, 0, 0},
      {std::wstring(), false, 0, 0},
  };
  n = 0;
  for (const IdsCase& c : idsCases) {
    const auto ids = idsFromHardwareIds(c.ids);
    CHECK(ids.has_value() == c.named, "ids case %d: expected %s", n, c.named ? "ids" : "none");
    if (ids && c.named) {
      CHECK(ids->vendorId == c.vendor && ids->productId == c.product, "ids case %d: %04x:%04x", n,
            ids->vendorId, ids->productId);
    }
    ++n;
  }
  return check_summary(sizeof(void*) == 4 ? "winusb ids (x86)" : "winusb ids (x64)");
}
