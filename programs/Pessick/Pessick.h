// Pessick's application object.
#pragma once

#include "application.h"

class CPessickApp : public frame::Application {
 public:
  CPessickApp();

 protected:
  bool initInstance() override;
};
