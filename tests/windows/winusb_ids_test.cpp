// Which hardware ids the WinUSB backend takes for a device of the family
// when it looks through all USB devices: the vendor and product id must be
// whole (no longer product id), letter case does not matter, and any id of
// the multi-string may carry them.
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
  return check_summary(sizeof(void*) == 4 ? "winusb ids (x86)" : "winusb ids (x64)");
}
