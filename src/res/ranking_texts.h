// The ranking server's host name, set when the program is built
// (ZQ_RANKING_HOST), and the ranking page address that the dialog texts
// show: texts that both the resource script and the code take.
#pragma once

#ifndef ZQ_RANKING_HOST
#error "ZQ_RANKING_HOST must be defined by the build"
#endif

#define RANKING_HOST_TEXT ZQ_RANKING_HOST
// The ranking page address that the dialog texts show.
#define RANKING_PAGE_TEXT "http://" ZQ_RANKING_HOST "/score/"
