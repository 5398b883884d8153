// Ostrel: sets one DA output channel of a device to a DC voltage.
#include "Ostrel.h"

#include "OstrelDlg.h"
#include "OstrelResources.h"

COstrelApp::COstrelApp() : frame::Application(ostrel::programInfo()) {}

bool COstrelApp::initInstance() {
  COstrelDlg dialog;
  setMainWindow(&dialog);
  dialog.exec();  // OK or cancel: the program ends either way
  return false;
}

COstrelApp theApp;

int main(int argc, char** argv) { return theApp.run(argc, argv); }
