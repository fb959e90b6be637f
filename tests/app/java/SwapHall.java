// The level of the level-change test, on both sides. The server's holds the token and says who
// joins and leaves; each level a client makes says when its copy of the token has come, when the
// token changes and when its server has gone, and leaves what follows to the client's game.
public class SwapHall extends Module
{
    public int iNumber = 0;
    public int iWantSerial = 7;  // on a client: the serial of the token it waits for
    public boolean bHasToken = false;
    boolean bToldGame = false;
    boolean bSawChange = false;
    public SwapToken token = null;  // the server's, or this level's copy of it

    public void Build()
    {
        token = (SwapToken) CreateObject("SwapToken");
        token.iSerial = 7;
    }

    public void OnHostJoinGame(int id)
    {
        if (id != 0)
            SwapServerGame.game.Joined(id, this);
    }

    public void OnHostLeftGame(int id)
    {
        SwapServerGame.game.Left(id);
    }

    public void Heard(int id, int sender)
    {
        SwapServerGame.game.Heard(id, sender);
    }

    public void OnFrame()
    {
        if (IAmServer() == 1 || bSawChange)
            return;
        if (bToldGame)
        {
            if (token.iSerial == 8)
            {
                bSawChange = true;
                LogLine("client: hall " + iNumber + " sees the token change");
                SwapClientGame.game.Done();
            }
            return;
        }
        for (GameObject object : GetObjectsOfClass("SwapToken"))
        {
            SwapToken copy = (SwapToken) object;
            if (copy.GetModule() == this && copy.iSerial == iWantSerial)
            {
                token = copy;
                bHasToken = true;
                LogLine("client: hall " + iNumber + " has the token");
                token.Say(1);
                // The game is told in the same frame and may leave this level (joining from a new
                // one) or quit at once: what the level said goes out all the same, before the
                // link's GOODBYE.
                bToldGame = true;
                SwapClientGame.game.HasToken(this);
                return;
            }
        }
    }

    // On a client: what its server tells every peer.
    public void OnFreeMessage()
    {
        int id = FreeMessageGetId();
        String text = FreeMessageUnPackString();
        SwapClientGame.game.HeardFree(this, id, text, FreeMessageGetHost(), FreeMessageGetPort());
    }

    public void OnServerDown()
    {
        LogLine("client: server down in hall " + iNumber);
        SwapClientGame.game.ServerDown(this);
    }
}
