// Corvane's resources: control ids, the main dialog template, its texts.
#pragma once

#include "dialog_template.h"
#include "program_info.h"

namespace corvane {

inline constexpr int IDC_SAMPLE_RATE = 1002;
inline constexpr int IDC_AI_FIRST = 1004;  // "ai 0" .. "ai 15": 1004 + c
inline constexpr int IDC_START = 1020;
inline constexpr int IDC_STOP = 1021;
inline constexpr int IDC_VALUE_FIRST = 1022;    // value box k: 1022 + k
inline constexpr int IDC_COUNTER_FIRST = 1070;  // counter box n: 1070 + n
inline constexpr int IDC_AI_FIFO_FREE = 1074;
inline constexpr int IDC_AI_RANGE = 1075;
inline constexpr int IDC_CHAN_MODE = 1076;
inline constexpr int IDC_TRIG_SOURCE = 1077;

inline constexpr int kChannels = 16;
inline constexpr int kDigitalLines = 8;
inline constexpr int kCounters = 4;

inline constexpr unsigned kTimerId = 1;
inline constexpr unsigned kTimerPeriodMs = 80;

int aiBoxId(int channel);
int valueBoxId(int k);
int dinBoxId(int k);   // 1038..1041, then 1043..1046
int doutBoxId(int k);  // 1042, then 1055..1061
int counterBoxId(int n);

const frame::ProgramInfo& programInfo();
frame::DialogTemplate mainDialogTemplate();

}  // namespace corvane
