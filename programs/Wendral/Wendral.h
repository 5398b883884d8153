// Wendral's application object.
#pragma once

#include "application.h"

// Runs the whole program as one modal dialog inside initInstance().
class CWendralApp : public frame::Application {
 public:
  CWendralApp();

 protected:
  bool initInstance() override;
};
