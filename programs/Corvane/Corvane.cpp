// Corvane: continuous analog input beside the digital I/O and the counters.
#include "Corvane.h"

#include "CorvaneDlg.h"
#include "CorvaneResources.h"

CSarnCorvaneApp::CSarnCorvaneApp() : frame::Application(corvane::programInfo()) {}

bool CSarnCorvaneApp::initInstance() {
  CSarnCorvaneDlg dialog;
  setMainWindow(&dialog);
  dialog.exec();  // OK or cancel: the program ends either way
  return false;
}

CSarnCorvaneApp theApp;

int main(int argc, char** argv) { return theApp.run(argc, argv); }
