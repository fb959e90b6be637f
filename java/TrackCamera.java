public class TrackCamera extends Camera
{
}
