// Wendral: loads a ten-point ramp into a DA channel and starts it playing.
#include "Wendral.h"

#include "WendralDlg.h"
#include "WendralResources.h"

CWendralApp::CWendralApp() : frame::Application(wendral::programInfo()) {}

bool CWendralApp::initInstance() {
  CWendralDlg dialog;
  setMainWindow(&dialog);
  dialog.exec();  // OK or cancel: the program ends either way
  return false;
}

CWendralApp theApp;

int main(int argc, char** argv) { return theApp.run(argc, argv); }
