// A NetCrowd whose copies on a client send their fields back, as a game's player-driven objects
// do: OnReplicateClient runs for each copy every frame.
public class NetCrowdClient extends NetCrowd
{
    public void OnReplicateClient()
    {
        Replicate(0);
    }
}
