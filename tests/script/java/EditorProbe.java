// Fields of every type the parameter editor writes.
public class EditorProbe extends GameObject
{
    public int iScore;
    public int iSpare;
    public float fSpeed;
    public boolean bOn;
    public String sLabel;
    public char cKey;
    public long lTicks;
    public byte yLevel;
    public short hCount;
    public double dRatio;
    public Vector vNotEditable;
}
