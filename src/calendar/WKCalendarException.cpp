/*
 * Gives the virtual destructor its one definition outside the header.
 */
#include "calendar/WKCalendarException.h"

WKCalendarException::~WKCalendarException() = default;
