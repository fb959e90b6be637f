// The game: one object per run, of the class "game.ini" names (a subclass of Game). The engine
// calls OnPreInitialize with the command-line words before it reads the settings and opens the
// window, and OnInitialize once everything is up; the run settings below are meant for
// OnPreInitialize.
public class Game extends GameObject
{
    public void OnPreInitialize(String[] args)
    {
    }

    public void OnInitialize()
    {
    }

    // Obsolete: the video settings set the screen.
    public native void SetScreenParams(int width, int height, int bits, int flags);
    // The window's caption.
    public native void SetGameName(String name);
    // No window contents, no OpenGL context, no sound.
    public native void GoDedicatedServer();
    // A fixed simulation step of 1000 / fps ms; the recording itself starts with StartAVIRecording.
    public native void EnableRecordingAVI(String file, float fps);
    public native void EnableInputRecording(String file, float fps);
    public native void EnableInputPlaying(String file, float fps);
}
