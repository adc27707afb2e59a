package com.vanto.nplayer.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.view.SurfaceHolder;
import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * The app's surface going and coming back from Java, as Android tells an app through
 * SurfaceHolder.Callback: the app hands the player each new surface and size and lets go of
 * one that goes. The clip (steps.mp4 of make_binding_media.sh) is grey in steps of 200 ms
 * with key frames only at 0 and 4 s, so the shade read back names the picture shown.
 */
class SurfaceChangeTest {
    // steps.mp4: frame N has luma 20 + 6 * floor(N / 5) at 25 fps.
    static final double STEP_MS = 200;
    static final double FIRST_LUMA = 20;
    static final double LUMA_PER_STEP = 6;
    static final int KEY_FRAME_STEP = 20;  // the key frame at 4 s
    // Limited-range luma to full-range grey, as the shader and FFmpeg's own decode convert it.
    static final double LUMA_SCALE = 255.0 / 219.0;
    static final double LUMA_BLACK = 16;
    static final int GREY_SLACK = 3;

    // Generous bounds for a shared machine; the figures are the benchmark's.
    static final long NEW_SURFACE_BOUND_MS = 500;
    static final long GONE_MS = 800;
    // The shade shown may lie this far from the one its wall time calls for: a frame's own
    // time inside its step is not known, nor the moment between two reads.
    static final double DUE_SLACK_STEPS = 1.5;
    static final long WAIT_MS = 10_000;

    /** The step whose shade `grey` is, or -1 for none (black, or no shade of the clip). */
    static int stepOf(int grey) {
        double luma = grey / LUMA_SCALE + LUMA_BLACK;
        int step = (int) Math.round((luma - FIRST_LUMA) / LUMA_PER_STEP);
        double expected = (FIRST_LUMA + LUMA_PER_STEP * step - LUMA_BLACK) * LUMA_SCALE;
        return step >= 0 && Math.abs(grey - expected) <= GREY_SLACK ? step : -1;
    }

    record Frame(long atNs, int width, int height, int grey) {
        int step() { return stepOf(grey); }
    }

    /** Every presented frame's size and centre grey, with when it was presented. */
    static final class Shown implements EGLUtil.FrameSink {
        private final List<Frame> frames = new ArrayList<>();

        @Override
        public synchronized void onFrame(int width, int height, byte[] rgba) {
            int at = ((height / 2) * width + width / 2) * 4;
            frames.add(new Frame(System.nanoTime(), width, height, rgba[at] & 0xff));
        }

        synchronized int size() { return frames.size(); }

        synchronized Frame get(int i) { return frames.get(i); }

        synchronized Frame last() { return frames.get(frames.size() - 1); }
    }

    /** The app, as an Android activity with a SurfaceView writes it. */
    static final class App implements SurfaceHolder.Callback {
        final NMediaPlayer mp;

        App(NMediaPlayer mp) { this.mp = mp; }

        @Override
        public void surfaceCreated(SurfaceHolder holder) { mp.setSurface(holder.getSurface()); }

        @Override
        public void surfaceChanged(SurfaceHolder holder, int format, int width, int height) {
            mp.changeVideoSize(width, height);
        }

        @Override
        public void surfaceDestroyed(SurfaceHolder holder) { mp.setSurface(null); }
    }

    NMediaPlayer mp;
    App app;
    Events events = new Events();
    Shown shown = new Shown();

    @BeforeEach
    void setUp() throws Exception {
        mp = new NMediaPlayer();
        app = new App(mp);
        EGLUtil.holder().addCallback(app);
        mp.setSurface(EGLUtil.holder().getSurface());
        mp.changeVideoSize(EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT);
        EGLUtil.setFrameSink(shown);
        mp.setOnEventListener(events);
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setDataSource(Media.path("steps.mp4"));
        mp.prepareAsync();
    }

    @AfterEach
    void tearDown() {
        mp.release();
        EGLUtil.holder().removeCallback(app);
        EGLUtil.setFrameSink(null);
        EGLUtil.createSurface(EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT);  // if a test left it gone
        EGLUtil.changeSurface(EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT);
    }

    static boolean waitFor(BooleanSupplier done, long timeoutMs) throws InterruptedException {
        long deadline = System.nanoTime() + timeoutMs * 1_000_000;
        while (!done.getAsBoolean()) {
            if (System.nanoTime() > deadline) return false;
            Thread.sleep(2);
        }
        return true;
    }

    /** The first frame presented after the `before`-th, waited for. */
    Frame firstAfter(int before) throws InterruptedException {
        assertTrue(waitFor(() -> shown.size() > before, WAIT_MS), "a frame on the new surface");
        return shown.get(before);
    }

    @Test
    void playingTheNewSurfaceShowsThePictureDueAtOnceAndAResizeIsDrawnAtTheNextPicture() throws Exception {
        assertTrue(waitFor(() -> shown.size() > 0 && shown.last().step() >= 7, WAIT_MS), "playing");
        EGLUtil.destroySurface();
        int framesAtGone = shown.size();
        Frame lastBefore = shown.last();
        int goneAt = mp.getCurrentPosition();
        assertTrue(waitFor(() -> mp.getCurrentPosition() >= goneAt + GONE_MS, WAIT_MS), "the sound goes on");
        assertEquals(framesAtGone, shown.size(), "nothing presented while the surface is gone");

        long givenNs = System.nanoTime();
        EGLUtil.createSurface(320, 180);
        Frame first = firstAfter(framesAtGone);
        assertTrue((first.atNs() - givenNs) / 1_000_000 < NEW_SURFACE_BOUND_MS,
                "first picture " + (first.atNs() - givenNs) / 1_000_000 + " ms after the surface came");
        assertEquals(320, first.width());
        assertEquals(180, first.height());
        assertTrue(first.step() >= 0, "grey " + first.grey() + " is a picture of the clip, not black");
        // The pictures kept their times while gone: the shade is the one wall time calls for.
        double due = lastBefore.step() + (first.atNs() - lastBefore.atNs()) / 1e6 / STEP_MS;
        assertEquals(due, first.step(), DUE_SLACK_STEPS, "the picture due, not a held-up or key picture");
        assertTrue(first.step() < KEY_FRAME_STEP, "not the next key frame");

        // Turned sideways while playing: drawn at that size with the next picture.
        int before = shown.size();
        EGLUtil.changeSurface(180, 320);
        assertTrue(waitFor(() -> shown.size() > before && shown.last().width() == 180, NEW_SURFACE_BOUND_MS),
                "the new size drawn at once");
        assertEquals(320, shown.last().height());
        assertTrue(shown.last().step() >= 0);
    }

    @Test
    void pausedTheHeldPictureIsPresentedOnTheNewSurfaceOnceAndPlaybackGoesOnFromIt() throws Exception {
        assertTrue(waitFor(() -> shown.size() > 0 && shown.last().step() >= 5, WAIT_MS), "playing");
        mp.pause();
        assertTrue(waitFor(() -> !mp.isPlaying(), WAIT_MS));
        Thread.sleep(200);  // the picture in hand is held by now
        Frame held = shown.last();
        EGLUtil.destroySurface();
        int framesAtGone = shown.size();
        EGLUtil.createSurface(EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT);
        Frame first = firstAfter(framesAtGone);
        assertEquals(held.step(), first.step(), "the held picture on the new surface");
        // Nothing changes from here: not presented again while paused.
        Thread.sleep(1000);
        assertTrue(shown.size() - framesAtGone <= 2, "presents in a second of pause: " + (shown.size() - framesAtGone));

        mp.start();
        assertTrue(waitFor(() -> shown.last().step() >= held.step() + 3, WAIT_MS), "playback goes on from it");
    }

    /**
     * The helper keeps its drawing thread's context across surfaces and the drawing its
     * program there: a surface that comes back compiles no shaders (a fresh context's compile
     * made the first change of a run over a frame interval late), and each new surface is
     * drawn with the one program.
     */
    @Test
    void theProgramIsCompiledOncePerContextAndEachNewSurfaceDrawsWithIt() throws Exception {
        final int changes = 3;
        assertTrue(waitFor(() -> shown.size() > 0, WAIT_MS), "playing");
        int kept = EGLUtil.programsKept();
        int handedBack = EGLUtil.programsHandedBack();
        for (int i = 0; i < changes; i++) {
            EGLUtil.destroySurface();
            int framesAtGone = shown.size();
            EGLUtil.createSurface(EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT);
            assertTrue(firstAfter(framesAtGone).step() >= 0, "a picture of the clip on new surface " + i);
        }
        assertEquals(kept, EGLUtil.programsKept(), "programs compiled and kept after the first surface");
        // The renderer sets a drawing up for each surface change it sees, and one new surface
        // can be seen as two (its window, then its size) when the renderer looks in between:
        // each set-up asks for the kept program, so at least one per new surface.
        int handedBackSince = EGLUtil.programsHandedBack() - handedBack;
        assertTrue(handedBackSince >= changes, "new surfaces drawn with the kept program: " + handedBackSince);
    }
}
