// The page makers: the threads at the lowest CPU priority that make the
// pages answered per request, and the slots that bound how many page
// requests run at once.
#pragma once

#include <functional>

// Holds one of the page slots while a page is made; taken is false when
// every slot was in use. Never copied, so that a slot is given back once
// (the const member rules out assignment).
class PageSlot {
public:
  PageSlot();
  ~PageSlot();
  PageSlot(const PageSlot &) = delete;
  const bool taken;
};

// Sets the number of page slots for a responder with this many workers and
// starts as many page makers.
void start_page_makers(int workers);

// Runs make() on a page maker; returns when it is done.
void run_on_page_maker(const std::function<void()> &make);
