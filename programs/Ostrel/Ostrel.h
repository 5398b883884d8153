// Ostrel's application object.
#pragma once

#include "application.h"

class COstrelApp : public frame::Application {
 public:
  COstrelApp();

 protected:
  bool initInstance() override;
};
