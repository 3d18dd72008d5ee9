// A handler connected through SignalConnection runs exactly while its connection lives,
// whichever owner the connection has moved to by then; an object that dropped its handlers
// itself (disposed, as a destroyed widget is) leaves the connection nothing to undo.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <utility>

#include "platform/ui/SignalConnection.h"

namespace {

void Count(GSimpleAction*, GVariant*, gpointer calls)
{
    ++*static_cast<int*>(calls);
}

struct Action
{
    GSimpleAction* action = g_simple_action_new("act", nullptr);
    ~Action() { g_object_unref(action); }
    GObject* Object() const { return G_OBJECT(action); }
    void Activate() const { g_action_activate(G_ACTION(action), nullptr); }
};

} // namespace

TEST(SignalConnection, HandlerRunsWhileItsConnectionLivesWhereverItMoved)
{
    Action action;
    int first = 0, second = 0;
    {
        SignalConnection kept;
        {
            SignalConnection made(action.Object(), "activate", G_CALLBACK(Count), &first);
            action.Activate();
            kept = std::move(made);
        } // the moved-from connection goes: the handler stays
        action.Activate();
        EXPECT_EQ(first, 2);

        kept = SignalConnection(action.Object(), "activate", G_CALLBACK(Count), &second);
        action.Activate();
        EXPECT_EQ(first, 2) << "a replaced connection's handler still ran";
        EXPECT_EQ(second, 1);
    }
    action.Activate();
    EXPECT_EQ(second, 1) << "the handler ran after its connection went";
}

TEST(SignalConnection, ObjectThatDroppedItsHandlersIsLeftAlone)
{
    Action action;
    int calls = 0;
    // Disconnecting a handler that is no longer there is a critical: it ends the test.
    GLogLevelFlags previous =
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    {
        SignalConnection connection(action.Object(), "activate", G_CALLBACK(Count), &calls);
        g_object_run_dispose(action.Object());
    }
    g_log_set_always_fatal(previous);
}
