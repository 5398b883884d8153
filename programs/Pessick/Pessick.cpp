// Pessick: drives the eight digital outputs and shows the eight digital inputs.
#include "Pessick.h"

#include "PessickDlg.h"
#include "PessickResources.h"

CPessickApp::CPessickApp() : frame::Application(pessick::programInfo()) {}

bool CPessickApp::initInstance() {
  CPessickDlg dialog;
  setMainWindow(&dialog);
  dialog.exec();  // OK or cancel: the program ends either way
  return false;
}

CPessickApp theApp;

int main(int argc, char** argv) { return theApp.run(argc, argv); }
