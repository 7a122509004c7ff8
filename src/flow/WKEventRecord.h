#pragma once

class WKArchive;
class WKEvent;

// The checks that the archive readers of every event and event definition
// class share: their own tags around the base form, and the integer items
// between them.
class WKEventRecord final {
  public:
    WKEventRecord() = delete;

    // Reads the next text and, when it is not the class's tag ("<" or "</",
    // the class name, ">"), logs "<Class>::ReadObject(): Begin not found" or
    // "... failed to verify sentinal" at LOG_DEBUG and throws WKStorageException
    // of the code with severity 3. With withFileName the exception carries the
    // archive's file name and is logged before it is thrown; without, it goes
    // to the caller bare.
    static void verifyTag(WKArchive& ar, const char* className, bool begin, int code,
                          bool withFileName = true);
    // Reads one integer item. A value beyond the range of int cannot have been
    // written by any writer of these records: it is reported as a damaged
    // record, with the code the caller gives (its end-tag code) and the same
    // reporting as verifyTag, instead of being cut down to a different number.
    static int readInt(WKArchive& ar, const char* className, int code, bool withFileName = true);

    // The record of an event class that adds no fields of its own: its tags
    // around the event base form, entry and end traced at LOG_DEBUG2.
    static void writeEvent(WKArchive& ar, WKEvent& event, const char* className);
    // Reads that record. With oldInteger, archives older than 5.2 hold one
    // more integer behind the base form, which is read and dropped.
    static void readEvent(WKArchive& ar, WKEvent& event, const char* className, int beginCode,
                          int endCode, bool withFileName, bool oldInteger);
};
