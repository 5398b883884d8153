// Corvane's application object.
#pragma once

#include "application.h"

class CSarnCorvaneApp : public frame::Application {
 public:
  CSarnCorvaneApp();

 protected:
  bool initInstance() override;
};
