import java.io.IOException;

// A movable object that reads a chunk of its own from the level file.
public class WorldLoader extends ControlObject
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

    public void OnCreate()
    {
        Recorder.Add("OnCreate " + GetName());
    }
}
