// How the caller of an operator's call waits for it on the session's thread. The session
// hands over the call and its ticket; the wait returns once the ticket is done. The main
// window's wait keeps the windows painting, drops input aimed at them and shows progress;
// without one installed the caller sleeps until the call ends.
#pragma once

#include "session/lineworker.h"

namespace linklibs {
struct CallInfo;
}

namespace session {

class CallWait {
public:
    virtual ~CallWait() = default;
    // `wake` is to be called (on any thread) when the ticket is done; the session has made
    // the worker call it. Returns once the ticket is done.
    virtual void wait(const linklibs::CallInfo &call, LineWorker &worker, const LineWorker::TicketPtr &ticket) = 0;
    // Called on the worker once the call ended: wakes the waiting loop.
    virtual void wake() = 0;
};

} // namespace session
