// A test fixture that puts the library on a fresh virtual bus with the
// virtual clock, and leaves no device open behind it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim_world.h"  // deviceDrops(): what the virtual device dropped
#include "tamrak.h"
#include "transport/sim/sim_transport.h"
#include "transport/transport.h"

namespace tamrak::testing {

class VirtualBus : public ::testing::Test {
 protected:
  void SetUp() override {
    world().useVirtualClock(true);
    world().reset(2);
    transport::overrideBackend(&world());
  }
  void TearDown() override {
    for (int i = 0; i < TAMRAK_MAX_DEVICES; ++i) CloseDevice(i);
    transport::overrideBackend(nullptr);
  }

  static sim::World& world() { return sim::World::instance(); }

  // The packets device `position` received, as spaced hex ("0A 1B 7F FF").
  static std::vector<std::string> received(int position = 0) {
    std::vector<std::string> out;
    for (const auto& packet : world().receivedPackets(position)) out.push_back(hex(packet));
    return out;
  }

  static std::string hex(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i != 0) s += ' ';
      s += kHex[bytes[i] >> 4];
      s += kHex[bytes[i] & 0x0F];
    }
    return s;
  }
};

}  // namespace tamrak::testing
