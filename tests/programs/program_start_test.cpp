// Ostrel and Wendral started as processes (support_qt/program_start.h).
#include "program_start.h"

int main(int argc, char** argv) {
  return programs_test::runProgramStartTest(
      argc, argv, {{"Ostrel", TAMRAK_OSTREL_PATH}, {"Wendral", TAMRAK_WENDRAL_PATH}});
}
