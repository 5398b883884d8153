// Haldrin's application object.
#pragma once

#include "application.h"

class CHaldrinApp : public frame::Application {
 public:
  CHaldrinApp();

 protected:
  bool initInstance() override;
};
