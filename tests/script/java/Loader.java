import java.io.IOException;

// Reads its own chunk through the stream the engine hands to OnLoadChunk.
public class Loader extends GameObject
{
    public void OnLoadChunk(int id, int size, MapInputStream stream)
    {
        try
        {
            Recorder.Add("OnLoadChunk " + id + " " + size + " " + stream.ReadInt() + " " + stream.ReadString());
        }
        catch (IOException e)
        {
            Recorder.Add("OnLoadChunk failed " + e);
        }
    }
}
