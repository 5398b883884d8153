// The program's command handlers by id (a click on push button `id`, or
// the command sent for it), for both front ends.
#pragma once

#include <functional>
#include <map>

namespace frame {

class CommandRoutes {
 public:
  void route(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }

  // Runs the handler routed for `id`; false when there is none.
  bool run(int id) const {
    const auto found = handlers_.find(id);
    if (found == handlers_.end()) return false;
    const auto handler = found->second;  // the handler may replace its own entry
    handler();
    return true;
  }

 private:
  std::map<int, std::function<void()>> handlers_;
};

}  // namespace frame
