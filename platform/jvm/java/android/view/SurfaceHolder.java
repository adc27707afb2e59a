package android.view;

/**
 * The desktop JVM's stand-in for Android's SurfaceHolder: what an app is told as its window's
 * surface comes, changes size and goes. On this machine the EGL helper's window
 * ({@code com.vanto.nplayer.EGLUtil#holder}) is the one holder, and tests drive it.
 */
public interface SurfaceHolder {
    /** Android's SurfaceHolder.Callback: each is called on the thread that changed the window. */
    interface Callback {
        /** A new surface is there; the app gives it to its player. */
        void surfaceCreated(SurfaceHolder holder);

        /** The surface's format or size changed; it is called once after surfaceCreated too. */
        void surfaceChanged(SurfaceHolder holder, int format, int width, int height);

        /** The surface is about to go: once this returns it is no longer drawn on. */
        void surfaceDestroyed(SurfaceHolder holder);
    }

    void addCallback(Callback callback);

    void removeCallback(Callback callback);

    /** The window's current surface; one that is no longer valid while it is gone. */
    Surface getSurface();
}
