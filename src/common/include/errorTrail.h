#ifndef VORX_ERRORTRAIL_H
#define VORX_ERRORTRAIL_H

/* On a stream without callback, VORX_BUFFER_END_REACHED from a step that
 * the caller repeats after draining (flushEXIData) or feeding (pushEXIData)
 * is flow control, not a failure, and leaves no trail line. The trail
 * printer sees no stream, so the operation that knows says so for what it
 * runs on this thread, for as long as a scope below lives; scopes nest.
 *
 * How this thread takes VORX_BUFFER_END_REACHED: 0 as a failure, 1 or 2 as
 * flow control, -1 as a failure whatever scopes open within. Inline, and
 * __thread (a thread_local defined in another unit is reached through an
 * initialisation call), because decoding steps mark themselves. */
extern __thread signed char bufferEndTrailMode;

class BufferEndIsFlowControl
{
public:
    explicit BufferEndIsFlowControl(bool flowControl) : saved_(bufferEndTrailMode)
    {
        if (flowControl && saved_ >= 0)
            bufferEndTrailMode = 1;
    }
    ~BufferEndIsFlowControl() { bufferEndTrailMode = saved_; }
    BufferEndIsFlowControl(const BufferEndIsFlowControl&) = delete;
    BufferEndIsFlowControl& operator=(const BufferEndIsFlowControl&) = delete;

private:
    signed char saved_;
};

/* A decoding step's flow-control mark, set and cleared around the step
 * only on the rarely taken way (no read callback), with nothing kept
 * between the two: 2 is the step's own mark, and any other mode (a scope
 * around the step) is left as it is. */
inline void markStepFlowControl()
{
    if (bufferEndTrailMode == 0)
        bufferEndTrailMode = 2;
}

inline void unmarkStepFlowControl()
{
    if (bufferEndTrailMode == 2)
        bufferEndTrailMode = 0;
}

/* Within this scope VORX_BUFFER_END_REACHED is a failure wherever it comes
 * from, also inside a BufferEndIsFlowControl scope opened within: a header
 * read in push mode cannot be repeated, so running dry there ends the
 * stream. */
class BufferEndIsFailure
{
public:
    BufferEndIsFailure() : saved_(bufferEndTrailMode) { bufferEndTrailMode = -1; }
    ~BufferEndIsFailure() { bufferEndTrailMode = saved_; }
    BufferEndIsFailure(const BufferEndIsFailure&) = delete;
    BufferEndIsFailure& operator=(const BufferEndIsFailure&) = delete;

private:
    signed char saved_;
};

#endif
