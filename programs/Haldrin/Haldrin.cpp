// Haldrin: acquires one finite block of analog input per "Start" and lists it.
#include "Haldrin.h"

#include "HaldrinDlg.h"
#include "HaldrinResources.h"

CHaldrinApp::CHaldrinApp() : frame::Application(haldrin::programInfo()) {}

bool CHaldrinApp::initInstance() {
  CHaldrinDlg dialog;
  setMainWindow(&dialog);
  dialog.exec();  // OK or cancel: the program ends either way
  return false;
}

CHaldrinApp theApp;

int main(int argc, char** argv) { return theApp.run(argc, argv); }
