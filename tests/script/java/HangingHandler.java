import java.io.File;

// A handler that does not return until the file "stop" appears in the current folder.
public class HangingHandler extends GameObject
{
    public void OnFrame()
    {
        WaitForStop();
    }

    void WaitForStop()
    {
        File stop = new File("stop");
        while (!stop.exists())
        {
            // spins
        }
    }
}
