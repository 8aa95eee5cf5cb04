// The ranking server's host name, set when the program is built
// (ZQ_RANKING_HOST). It is the default connection host, the host part of
// both request targets, and part of the ranking page address in the texts.
#pragma once

#include "ranking_texts.h"

constexpr const char RANKING_HOST[] = RANKING_HOST_TEXT;
