public class DeepB extends GameObject
{
    public int iB;
}
