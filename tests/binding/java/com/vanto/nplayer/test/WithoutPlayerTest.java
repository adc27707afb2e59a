package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;

import android.view.Surface;
import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;

/**
 * Every native of NMediaPlayer on an object without a native player: never set up, after
 * release, and with handles no player ever had. Each behaves as its row says: the exact
 * exception class and message (null: none), or a quiet result.
 */
class WithoutPlayerTest {
    interface Call { Object run(NMediaPlayer mp) throws Exception; }

    static final String ISE = "java.lang.IllegalStateException";
    static final String IAE = "java.lang.IllegalArgumentException";
    static final String GONE = "the player has been released (or was never set up)";

    /** name, call, exception class (null: returns normally), message, or the result. */
    static final Object[][] ROWS = {
        {"addPostADUrl", (Call) mp -> { mp.addPostADUrl("post.mp4"); return null; }, ISE, GONE},
        {"addPostADUrl(null)", (Call) mp -> { mp.addPostADUrl(null); return null; }, ISE, GONE},
        {"setDataSource", (Call) mp -> { mp.setDataSource("a.mp4"); return null; }, ISE, GONE},
        {"setDataSource(null)", (Call) mp -> { mp.setDataSource(null); return null; }, ISE, GONE},
        {"_setVideoSurface", (Call) mp -> { mp.setSurface(new Surface()); return null; }, IAE,
            "setSurface: " + GONE},
        {"prepare", (Call) mp -> { mp.prepare(); return null; }, ISE, "prepare: " + GONE},
        {"prepareAsync", (Call) mp -> { mp.prepareAsync(); return null; }, ISE, "prepare: " + GONE},
        {"_start", (Call) mp -> { mp.start(); return null; }, ISE, "start: " + GONE},
        {"_stop", (Call) mp -> { mp.stop(); return null; }, ISE, "stop: " + GONE},
        {"getVideoWidth", (Call) NMediaPlayer::getVideoWidth, ISE, GONE},
        {"getVideoHeight", (Call) NMediaPlayer::getVideoHeight, ISE, GONE},
        {"seekTo", (Call) mp -> { mp.seekTo(1000); return "done"; }, null, "done"},
        {"_pause", (Call) mp -> { mp.pause(); return null; }, ISE, "pause: " + GONE},
        {"isPlaying", (Call) NMediaPlayer::isPlaying, null, false},
        {"isSeeking", (Call) NMediaPlayer::isSeeking, null, false},
        {"getCurrentPosition", (Call) NMediaPlayer::getCurrentPosition, ISE, GONE},
        {"getDuration", (Call) NMediaPlayer::getDuration, ISE, GONE},
        // Releasing what is already released is harmless: apps release in onError and again
        // in onDestroy.
        {"_release", (Call) mp -> { mp.release(); return "done"; }, null, "done"},
        {"_reset", (Call) mp -> { mp.reset(); return null; }, ISE, GONE},
        {"setAudioStreamType", (Call) mp -> { mp.setAudioStreamType(3); return null; }, ISE, GONE},
        {"native_suspend_resume(true)", (Call) NMediaPlayer::suspend, ISE, GONE},
        {"native_suspend_resume(false)", (Call) NMediaPlayer::resume, ISE, GONE},
        {"getFileDuration", (Call) mp -> mp.getFileDuration(Media.path("main.mp4")), null, 0},
        {"registerAVcodec", (Call) mp -> { mp.registerAVcodec(); return "done"; }, null, "done"},
        {"setHttpUserAgent", (Call) mp -> { mp.setHttpUserAgent("agent"); return null; }, ISE, GONE},
        {"setVideoOrientation", (Call) mp -> { mp.setVideoOrientation(1); return null; }, ISE, GONE},
        {"changeVideoSize", (Call) mp -> { mp.changeVideoSize(320, 240); return null; }, ISE, GONE},
        {"_setVideoScalingMode", (Call) mp -> { mp.setVideoScalingMode(2); return null; }, ISE, GONE},
    };

    static NMediaPlayer released() {
        NMediaPlayer mp = new NMediaPlayer();
        mp.release();
        return mp;
    }

    static NMediaPlayer forged(int handle) {
        try {
            NMediaPlayer mp = Players.neverSetUp();
            Players.forgeHandle(mp, handle);
            return mp;
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    static final Object[][] STATES = {
        {"never set up", (Function<Void, NMediaPlayer>) v -> forged(0)},
        {"released", (Function<Void, NMediaPlayer>) v -> released()},
        {"forged handle", (Function<Void, NMediaPlayer>) v -> forged(0x7ead)},
        {"negative handle", (Function<Void, NMediaPlayer>) v -> forged(-1)},
        {"smallest int", (Function<Void, NMediaPlayer>) v -> forged(Integer.MIN_VALUE)},
    };

    @TestFactory
    @SuppressWarnings("unchecked")
    Stream<DynamicTest> everyNativeTakesItsColumn() {
        List<DynamicTest> tests = new ArrayList<>();
        for (Object[] state : STATES) {
            for (Object[] row : ROWS) {
                tests.add(DynamicTest.dynamicTest(state[0] + ": " + row[0], () -> {
                    NMediaPlayer mp = ((Function<Void, NMediaPlayer>) state[1]).apply(null);
                    int handleBefore = Players.handle(mp);
                    check(mp, (Call) row[1], (String) row[2], row[3]);
                    // A released player's handle reads 0; a forged one is left as it was.
                    assertEquals(handleBefore, Players.handle(mp));
                }));
            }
        }
        return tests.stream();
    }

    static void check(NMediaPlayer mp, Call call, String exception, Object expected) throws Exception {
        if (exception == null) {
            assertEquals(expected, call.run(mp));
            return;
        }
        Throwable t = assertThrows(Throwable.class, () -> call.run(mp));
        assertEquals(exception, t.getClass().getName());
        assertEquals(expected, t.getMessage());
    }

    @TestFactory
    Stream<DynamicTest> releaseClearsTheHandleFirst() {
        return Stream.of(DynamicTest.dynamicTest("handle reads 0 after release", () -> {
            NMediaPlayer mp = new NMediaPlayer();
            assertFalse(Players.handle(mp) == 0);
            mp.release();
            assertEquals(0, Players.handle(mp));
            assertEquals(GONE, assertThrows(IllegalStateException.class, mp::getDuration).getMessage());
        }));
    }
}
