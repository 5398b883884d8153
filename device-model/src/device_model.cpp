#include "tamrak/model/device_model.h"

namespace tamrak::model {

DeviceModel::DeviceModel() = default;

bool DeviceModel::command(const uint8_t* data, size_t length) {
  (void)data;
  (void)length;
  ++malformed_;
  return false;
}

}  // namespace tamrak::model
