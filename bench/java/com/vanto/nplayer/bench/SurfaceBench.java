package com.vanto.nplayer.bench;

import android.view.SurfaceHolder;
import com.vanto.nplayer.EGLUtil;
import com.vanto.nplayer.NMediaPlayer;

/**
 * The first picture on a new surface through the Java binding, as an app meets it: the EGL
 * helper's window goes and comes back (SurfaceHolder callbacks, the app calling setSurface
 * and changeVideoSize), and the time runs from the new window to the helper's count of
 * presented frames moving (polled every POLL_NS; no frame is read back). Here the stand-in
 * helper makes a new pbuffer and context for every surface. Usage: SurfaceBench CLIP [ROUNDS]
 */
public final class SurfaceBench {
    private static final int DEFAULT_ROUNDS = 8;
    private static final long GONE_MS = 300;
    private static final long BETWEEN_MS = 200;
    private static final int START_POSITION_MS = 1000;
    private static final long TIMEOUT_NS = 30_000_000_000L;
    // The poll of the present count: a fraction of a millisecond, far below the figure.
    private static final int POLL_NS = 200_000;

    private SurfaceBench() {}

    public static void main(String[] args) throws Exception {
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : DEFAULT_ROUNDS;
        NMediaPlayer mp = new NMediaPlayer();
        EGLUtil.holder().addCallback(new SurfaceHolder.Callback() {
            @Override
            public void surfaceCreated(SurfaceHolder holder) { mp.setSurface(holder.getSurface()); }

            @Override
            public void surfaceChanged(SurfaceHolder holder, int format, int width, int height) {
                mp.changeVideoSize(width, height);
            }

            @Override
            public void surfaceDestroyed(SurfaceHolder holder) { mp.setSurface(null); }
        });
        mp.setOnPreparedListener(NMediaPlayer::start);
        mp.setDataSource(args[0]);
        mp.prepareAsync();
        long deadline = System.nanoTime() + TIMEOUT_NS;
        while (mp.getCurrentPosition() < START_POSITION_MS) {
            if (System.nanoTime() > deadline) throw new IllegalStateException("never played");
            Thread.sleep(5);
        }
        StringBuilder line = new StringBuilder("java_first_picture_on_new_surface_ms");
        for (int i = 0; i < rounds; i++) {
            EGLUtil.destroySurface();
            Thread.sleep(GONE_MS);
            int before = EGLUtil.presentedFrames();
            long givenNs = System.nanoTime();
            EGLUtil.createSurface(EGLUtil.DEFAULT_WIDTH, EGLUtil.DEFAULT_HEIGHT);
            while (EGLUtil.presentedFrames() == before) {
                if (System.nanoTime() > deadline + TIMEOUT_NS) throw new IllegalStateException("no picture");
                Thread.sleep(0, POLL_NS);
            }
            line.append(String.format(" %.1f", (System.nanoTime() - givenNs) / 1e6));
            Thread.sleep(BETWEEN_MS);
        }
        System.out.println(line);
        mp.release();
    }
}
