// The one instance; run() is the front end's.
#include "application.h"

#include <utility>

namespace frame {

static Application* theInstance = nullptr;

Application::Application(ProgramInfo info) : info_(std::move(info)) { theInstance = this; }

Application::~Application() {
  if (theInstance == this) theInstance = nullptr;
}

Application* Application::instance() { return theInstance; }

}  // namespace frame
