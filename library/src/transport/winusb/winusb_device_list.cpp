// Enumeration of the family's devices over SetupAPI.
//
// Two device interface classes are read, in this order:
//   1. the family driver's interface class: every present device registered
//      under it counts, whatever its identity (OpenDevice checks that);
//   2. the generic USB device class, for devices bound to WinUSB without the
//      family's class: only those whose hardware id is USB\VID_04B4&PID_1004
//      and whose function driver is the WinUSB service.
// A device found in both (same device instance) keeps its first place.
#include "transport/winusb/winusb_device_list.h"

#include <cwctype>
#include <string>
#include <vector>

#include "transport/winusb/winusb_win32.h"

namespace tamrak::transport::winusb {
namespace {

// {D13E24B5-0A1D-459D-A63D-6FD823C91F83}: the family driver's interface class.
const GUID kFamilyInterface = {0xD13E24B5, 0x0A1D, 0x459D, {0xA6, 0x3D, 0x6F, 0xD8, 0x23, 0xC9, 0x1F, 0x83}};
// {A5DCBF10-6530-11D2-901F-00C04FB951ED}: every USB device (GUID_DEVINTERFACE_USB_DEVICE).
const GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

constexpr wchar_t kHardwareIdPrefix[] = L"USB\\VID_04B4&PID_1004";
constexpr wchar_t kWinusbService[] = L"WinUSB";

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return text;
}

// Owns a SetupAPI device information set.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(const GUID& interfaceClass)
      : set_(SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
  }
  ~DeviceInfoSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// A string or multi-string device property; each string of a multi-string
// ends with a NUL. Empty when the property is absent.
std::wstring deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  DWORD type = 0;
  DWORD required = 0;
  SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &required);
  if (required == 0 || (type != REG_SZ && type != REG_MULTI_SZ)) return {};
  std::vector<wchar_t> buffer(required / sizeof(wchar_t) + 2, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(
          set, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
          static_cast<DWORD>((buffer.size() - 2) * sizeof(wchar_t)), nullptr)) {
    return {};
  }
  return std::wstring(buffer.data(), buffer.size());
}

std::wstring instanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
  DWORD required = 0;
  SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &required);
  if (required == 0) return {};
  std::vector<wchar_t> buffer(required + 1, L'\0');
  if (!SetupDiGetDeviceInstanceIdW(set, &device, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr)) {
    return {};
  }
  return upper(buffer.data());
}

// Whether a generic USB device is one of the family bound to WinUSB.
bool isFamilyOnWinusb(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const std::wstring service = deviceProperty(set, device, SPDRP_SERVICE);
  if (upper(service.c_str()) != upper(kWinusbService)) return false;
  return namesFamilyDevice(deviceProperty(set, device, SPDRP_HARDWAREID));
}

struct Found {
  ListedDevice device;
  std::wstring instance;
};

// Appends the present devices of one interface class, in SetupAPI's order.
void collect(const GUID& interfaceClass, bool familyFilter, std::vector<Found>& found) {
  DeviceInfoSet set(interfaceClass);
  if (!set.valid()) return;
  for (DWORD member = 0;; ++member) {
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &interfaceClass, member, &interfaceData)) break;

    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set.get(), &interfaceData, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    // DWORD elements keep the detail structure suitably aligned.
    std::vector<DWORD> storage(required / sizeof(DWORD) + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!SetupDiGetDeviceInterfaceDetailW(set.get(), &interfaceData, detail,
                                          static_cast<DWORD>(storage.size() * sizeof(DWORD)), nullptr,
                                          &device)) {
      continue;
    }
    if (familyFilter && !isFamilyOnWinusb(set.get(), device)) continue;

    Found entry{{detail->DevicePath, deviceProperty(set.get(), device, SPDRP_HARDWAREID)},
                instanceId(set.get(), device)};
    bool seen = false;
    for (const Found& earlier : found) {
      if (!entry.instance.empty() && earlier.instance == entry.instance) seen = true;
    }
    if (!seen) found.push_back(std::move(entry));
  }
}

}  // namespace

bool namesFamilyDevice(const std::wstring& hardwareIds) {
  const std::wstring ids = upper(hardwareIds);
  const std::wstring prefix = upper(kHardwareIdPrefix);
  // Each id of the multi-string: "USB\VID_04B4&PID_1004&REV_xxxx", "USB\VID_04B4&PID_1004".
  for (size_t at = 0; at < ids.size();) {
    const size_t end = ids.find(L'\0', at);
    const std::wstring id = ids.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
    if (id.compare(0, prefix.size(), prefix) == 0 &&
        (id.size() == prefix.size() || id[prefix.size()] == L'&')) {
      return true;
    }
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
  return false;
}

std::vector<ListedDevice> listDevices() {
  std::vector<Found> found;
  collect(kFamilyInterface, false, found);
  collect(kUsbDeviceInterface, true, found);
  std::vector<ListedDevice> devices;
  devices.reserve(found.size());
  for (Found& entry : found) devices.push_back(std::move(entry.device));
  return devices;
}

std::optional<DeviceIds> idsFromHardwareIds(const std::wstring& hardwareIds) {
  const std::wstring id = upper(hardwareIds.substr(0, hardwareIds.find(L'\0')));
  // USB\VID_vvvv&PID_pppp, then the end or "&...".
  constexpr size_t kVid = 8;   // after "USB\VID_"
  constexpr size_t kPid = 17;  // after "USB\VID_vvvv&PID_"
  if (id.size() < kPid + 4 || id.compare(0, kVid, L"USB\\VID_") != 0 ||
      id.compare(kVid + 4, 5, L"&PID_") != 0) {
    return std::nullopt;
  }
  if (id.size() > kPid + 4 && id[kPid + 4] != L'&') return std::nullopt;
  auto hex4 = [&](size_t at) -> int {
    int value = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const wchar_t c = id[i];
      const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  const int vid = hex4(kVid);
  const int pid = hex4(kPid);
  if (vid < 0 || pid < 0) return std::nullopt;
  return DeviceIds{static_cast<uint16_t>(vid), static_cast<uint16_t>(pid)};
}

}  // namespace tamrak::transport::winusb
