#ifndef VORX_ERRORTRAIL_H
#define VORX_ERRORTRAIL_H

/* On a stream without callback, VORX_BUFFER_END_REACHED from a step that
 * the caller repeats after draining (flushEXIData) or feeding (pushEXIData)
 * is flow control, not a failure, and leaves no trail line. The trail
 * printer sees no stream, so the operation that knows says so for what it
 * runs on this thread, for as long as the scope lives; scopes nest. */
class BufferEndIsFlowControl
{
public:
    explicit BufferEndIsFlowControl(bool flowControl);
    ~BufferEndIsFlowControl();
    BufferEndIsFlowControl(const BufferEndIsFlowControl&) = delete;
    BufferEndIsFlowControl& operator=(const BufferEndIsFlowControl&) = delete;

private:
    signed char saved_;
};

/* Within this scope VORX_BUFFER_END_REACHED is a failure wherever it comes
 * from, also inside a BufferEndIsFlowControl scope opened within: a header
 * read in push mode cannot be repeated, so running dry there ends the
 * stream. */
class BufferEndIsFailure
{
public:
    BufferEndIsFailure();
    ~BufferEndIsFailure();
    BufferEndIsFailure(const BufferEndIsFailure&) = delete;
    BufferEndIsFailure& operator=(const BufferEndIsFailure&) = delete;

private:
    signed char saved_;
};

#endif
