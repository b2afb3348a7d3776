#pragma once
// The determinism test's scripted world: 60 mixed bodies dropped in a heap, a
// throw into it and a body taken out mid-run, over 300 steps of varied
// frame times. Returns every position and velocity of every step as bits,
// then the step's events, in one byte string.
#include <string>

std::string RunScriptedWorld(bool reuseContacts = true);
