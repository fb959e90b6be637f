// Calls the game server and client natives in the orders a game does and says what each answered.
public class NetNatives extends GameObject
{
    public String ServerLife(int gamePort, int commPort)
    {
        StringBuilder out = new StringBuilder();
        out.append("before ").append(IAmServer());
        out.append(" bandwidth ").append(GetNetworkBandwidth());
        out.append(" create ").append(CreateServer(null, gamePort, commPort, 7));
        out.append(" after ").append(IAmServer());
        SetNetworkBandwidth(1234);
        out.append(" bandwidth ").append(GetNetworkBandwidth());
        ShutdownServer();
        out.append(" shutdown ").append(IAmServer());
        return out.toString();
    }

    public String FailedServer(int gamePort, int commPort)
    {
        return "create " + CreateServer("any", gamePort, commPort, 0) + " after " + IAmServer();
    }

    public String ClientLife(int gamePort, int commPort)
    {
        StringBuilder out = new StringBuilder();
        out.append("client ").append(IAmClient());
        out.append(" connect ").append(ConnectToServer("127.0.0.1", gamePort, commPort));
        out.append(" client ").append(IAmClient());
        SetNetworkBandwidth(77);
        out.append(" bandwidth ").append(GetNetworkBandwidth());
        out.append(" create ").append(CreateClient(gamePort, commPort));
        out.append(" bandwidth ").append(GetNetworkBandwidth());
        DisconnectFromServer();
        out.append(" disconnected ").append(IAmClient());
        DeleteClient();
        out.append(" deleted ").append(IAmClient());
        out.append(" bandwidth ").append(GetNetworkBandwidth());
        return out.toString();
    }

    // Ports no socket can have: each call fails and leaves no server or client.
    public String ImpossiblePorts()
    {
        StringBuilder out = new StringBuilder();
        out.append("server ").append(CreateServer("x", -5, 70000, 4)).append(" ").append(IAmServer());
        out.append(" server ").append(CreateServer("x", 0, 65536, 4)).append(" ").append(IAmServer());
        out.append(" client ").append(CreateClient(0, -1)).append(" ").append(IAmClient());
        out.append(" client ").append(CreateClient(65535, 0)).append(" ").append(IAmClient());
        out.append(" connect ").append(ConnectToServer("127.0.0.1", 100000, 1)).append(" ").append(IAmClient());
        return out.toString();
    }

    public String OutsideReplicationInit()
    {
        return NewReplicationSet("iCount") + " " + NewReplicationSetReliable("iCount") + " "
            + NewReplicationSetAlways("iCount") + " message id " + MessageGetId() + " sender " + MessageGetSenderId();
    }

    public void FreeMessageWithoutNetwork()
    {
        FreeMessageNew(3);
        FreeMessagePackInt(1);
        FreeMessageSend(0, "127.0.0.1", 9);
        FreeMessageSend(2, null, 0);
    }
}
