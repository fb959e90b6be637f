// The level, on the server and on each client. The server makes a runner, which every client
// gets a copy of; a client looks at it through a camera. The server ends when its player leaves.
public class MyArena extends Module
{
    public void Build()
    {
        if (IAmServer() == 1)
        {
            MyRunner runner = (MyRunner) CreateObject("MyRunner");
            runner.Run();
            RegisterMessager();  // the free messages that come in reach OnFreeMessage below
            return;
        }
        FogSetColor(0.55f, 0.65f, 0.8f);
        Camera camera = (Camera) CreateObject("Camera");
        camera.FromForwardUpPos(new Vector(0.0f, 200.0f, 700.0f), new Vector(0.0f, 1.0f, 0.0f),
            new Vector(0.0f, 250.0f, 700.0f));
        AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);
    }

    public void OnHostJoinGame(int id)  // on the server: 0 is the server itself
    {
        LogLine("MyArena: player " + id + " joined");
    }

    public void OnHostLeftGame(int id)
    {
        LogLine("MyArena: player " + id + " left");
        ExitGame();
    }

    public void OnFreeMessage()  // on the server: a client's chat line
    {
        if (FreeMessageGetId() == 1)
            LogLine("MyArena: " + FreeMessageGetHost() + " says: " + FreeMessageUnPackString());
    }

    public void OnServerDown()  // on a client
    {
        LogLine("MyArena: the server has gone");
        ExitGame();
    }
}
