// Corvane, Haldrin and Pessick started as processes
// (support_qt/program_start.h).
#include "program_start.h"

int main(int argc, char** argv) {
  return programs_test::runProgramStartTest(
      argc, argv,
      {{"Corvane", TAMRAK_CORVANE_PATH}, {"Haldrin", TAMRAK_HALDRIN_PATH}, {"Pessick", TAMRAK_PESSICK_PATH}});
}
